/* A shared library that exports nothing the converter looks for. */
int zedpict_hollow_library(void) {
    return 0;
}
