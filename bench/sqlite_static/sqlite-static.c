/* sqlite3's engine without its shell, for the benchmark: opens DATABASE and runs SQL as one
 * sqlite3_exec call, stopping at the first error as the shell does with -bail, and prints the rows
 * that the statements return (columns joined by '|', as the shell does). The harness hands it the
 * same statements and pragmas as the shell, so the difference between the two is the shell's own
 * start-up and parsing. Usage: sqlite-static DATABASE SQL */
#include <sqlite3.h>
#include <stdio.h>

static int print_row(void* unused, int columns, char** values, char** names) {
  (void)unused;
  (void)names;
  for (int i = 0; i < columns; ++i) {
    if (i > 0) fputc('|', stdout);
    if (values[i]) fputs(values[i], stdout);
  }
  fputc('\n', stdout);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: sqlite-static DATABASE SQL\n", stderr);
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) !=
      SQLITE_OK) {
    fprintf(stderr, "Error: %s\n", db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return 1;
  }
  char* error = NULL;
  int status = sqlite3_exec(db, argv[2], print_row, NULL, &error);
  if (status != SQLITE_OK) {
    fprintf(stderr, "Error: %s\n", error ? error : sqlite3_errstr(status));
    sqlite3_free(error);
  }
  if (sqlite3_close(db) != SQLITE_OK && status == SQLITE_OK) status = SQLITE_ERROR;
  if (fflush(stdout) != 0 && status == SQLITE_OK) status = SQLITE_ERROR;
  return status == SQLITE_OK ? 0 : 1;
}
