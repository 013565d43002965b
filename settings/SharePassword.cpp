/*
 * Replaces the share password in the store by its derived key, or removes the key when the
 * password is empty, and always deletes the clear SharePassword value. The in-memory record is
 * updated only after Close succeeds, so after a failure it keeps its old key. `error` is written
 * without a null check.
 */
#include "platform/SettingsStore.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

bool StoreSharePassword(SettingsRecord& record, std::string_view password, std::string* error) {
  std::string keyText = password.empty() ? std::string() : DeriveShareKeyText(password);
  SettingsStore store;
  if (store.Create() != 0) {
    *error = store.Error();
    return false;
  }
  if (keyText.empty())
    (void)store.DeleteValue("SharePasswordKey");
  else
    (void)store.WriteString("SharePasswordKey", keyText);
  (void)store.DeleteValue("SharePassword");
  if (store.Close() != 0) {
    *error = store.Error();
    return false;
  }
  CopyText(record.values.SharePasswordKey, keyText);
  return true;
}

}  // namespace kalvo
