/* A library that lacks the search function. */
int UseVersion(int version) {
  return version;
}
