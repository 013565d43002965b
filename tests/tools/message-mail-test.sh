#!/bin/sh
# The example after-message program tools/message-mail/kalvo-message-mail with a stand-in
# sendmail: the mail goes to the one recipient, the caller's hostile name arrives literally
# in the subject and the body without running anything, the attachment is the file.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/sendmail" <<'SENDMAIL'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/argv"
cat > "$(dirname "$0")/mail"
SENDMAIL
chmod +x "$work/sendmail"
printf 'RIFF\001\002\377\000WAVEdata' > "$work/050600203838.wav"
marker=$work/pwned
name="O'Neil \"Bob\"; \$(touch $marker) \`touch $marker\` &
Bcc: victim@example.org"
fail() { echo "FAIL: $*" >&2; exit 1; }

SENDMAIL="$work/sendmail" "$script" you@example.org "$work/050600203838.wav" 17 "$name" 0301234 "05.06.2000  20:38:38"

[ ! -e "$marker" ] || fail "a caller name ran a command"
[ "$(cat "$work/argv")" = "-i
--
you@example.org" ] || fail "sendmail arguments: $(cat "$work/argv")"
grep -q '^Bcc:' "$work/mail" && fail "a caller name added a header"
subject=$(sed -n 's/^Subject: =?windows-1252?B?\(.*\)?=$/\1/p' "$work/mail" | base64 -d)
expected="Message from $(printf '%s' "$name" | tr '\r\n' '  ') (0301234), 17 s"
[ "$subject" = "$expected" ] || fail "subject: $subject"
grep -q '^Time:   05.06.2000  20:38:38$' "$work/mail" || fail "no time in the body"
# The attachment: the base64 lines between its header and the closing boundary.
sed -n '/^Content-Disposition: attachment; filename="050600203838.wav"$/,/^--kalvo-message-.*--$/p' "$work/mail" |
  sed '1,2d;$d' | base64 -d > "$work/attached"
cmp -s "$work/attached" "$work/050600203838.wav" || fail "the attachment is not the file"

# Refused: a recipient that is an option or a list, a missing file.
for bad in "-oQ/tmp" "a@b.c, d@e.f" ""; do
  if SENDMAIL="$work/sendmail" "$script" "$bad" "$work/050600203838.wav" 2>/dev/null; then
    fail "recipient '$bad' accepted"
  fi
done
if SENDMAIL="$work/sendmail" "$script" you@example.org "$work/missing.wav" 2>/dev/null; then
  fail "a missing file accepted"
fi
echo "ok"
