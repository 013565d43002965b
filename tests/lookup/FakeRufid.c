/* A directory library for the tests of the library way: it answers every number with the
   records of the file named by FAKE_RUFID_RECORDS (543 bytes each) and notes the version
   it was told and the number it was asked for in the file named by FAKE_RUFID_LOG. With
   FAKE_RUFID_SLEEP_MS it searches that long first. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char records[543 * 8];

static void Note(const char* what, const char* value) {
  const char* log = getenv("FAKE_RUFID_LOG");
  FILE* f = log ? fopen(log, "a") : NULL;
  if (!f) return;
  fprintf(f, "%s %s\n", what, value);
  fclose(f);
}

int UseVersion(int version) {
  char text[16];
  snprintf(text, sizeof text, "%d", version);
  Note("version", text);
  return 0;
}

int SucheTelefonnummer(char* number, void** result, int* count) {
  Note("number", number);
  const char* sleepMs = getenv("FAKE_RUFID_SLEEP_MS");
  if (sleepMs) usleep((useconds_t)atoi(sleepMs) * 1000);
  const char* path = getenv("FAKE_RUFID_RECORDS");
  FILE* f = path ? fopen(path, "rb") : NULL;
  size_t n = f ? fread(records, 1, sizeof records, f) : 0;
  if (f) fclose(f);
  *result = records;
  *count = (int)(n / 543);
  return 0;
}
