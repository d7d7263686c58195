"""The sqlite3 side of the comparison: an equivalent services table, the databases that mirror
each benchmark store, and for every command the statements that make the same durable change.
Each command runs as one sqlite3 process, with synchronous=FULL in both journal modes."""

import subprocess

SCHEMA = ("CREATE TABLE services(conn TEXT, gather TEXT, service TEXT, dll TEXT, attribs INT,"
          " bitmap INT, text INT, extra1 INT, extra2 INT);\n"
          "CREATE INDEX services_conn ON services(conn);\n")

COLUMNS = "conn, gather, service, dll, attribs, bitmap, text, extra1, extra2"

# Journal modes compared: sqlite3's default rollback journal, and write-ahead logging.
MODES = {"rollback": "DELETE", "wal": "WAL"}


def _quote(text):
    return "'" + text.replace("'", "''") + "'"


def _values(entry):
    return "%s, %s, %s, %s, %d, %d, %d, %d, %d" % (
        _quote(entry.conn), _quote(entry.gather_line), _quote(entry.service_line),
        _quote(entry.dll), entry.attribs, entry.bitmap, entry.text, entry.text, entry.text)


def _identical(entry):
    """A condition that holds for a row equal to entry in every column."""
    return ("conn = %s AND gather = %s AND service = %s AND dll = %s AND attribs = %d"
            " AND bitmap = %d AND text = %d AND extra1 = %d AND extra2 = %d" % (
                _quote(entry.conn), _quote(entry.gather_line), _quote(entry.service_line),
                _quote(entry.dll), entry.attribs, entry.bitmap, entry.text, entry.text,
                entry.text))


def _durable(sql):
    return "PRAGMA synchronous=FULL;\n" + sql


def add(entry):
    """Insert unless an identical row exists."""
    return _durable("INSERT INTO services(%s) SELECT %s WHERE NOT EXISTS"
                    " (SELECT 1 FROM services WHERE %s);\n" % (COLUMNS, _values(entry),
                                                               _identical(entry)))


def delete(entry):
    """Delete one identical row."""
    return _durable("DELETE FROM services WHERE rowid = (SELECT rowid FROM services WHERE %s"
                    " ORDER BY rowid LIMIT 1);\n" % _identical(entry))


def change(entry):
    """Update the first row of that name, or insert when there is none, in one transaction."""
    return _durable(
        "BEGIN;\n"
        "UPDATE services SET gather = %s, service = %s, dll = %s, attribs = %d, bitmap = %d,"
        " text = %d, extra1 = %d, extra2 = %d WHERE rowid = (SELECT rowid FROM services"
        " WHERE conn = %s ORDER BY rowid LIMIT 1);\n"
        "INSERT INTO services(%s) SELECT %s WHERE changes() = 0;\n"
        "COMMIT;\n" % (_quote(entry.gather_line), _quote(entry.service_line), _quote(entry.dll),
                       entry.attribs, entry.bitmap, entry.text, entry.text, entry.text,
                       _quote(entry.conn), COLUMNS, _values(entry)))


def open_only():
    """Opens the database and reads its header: what a run that only prints usage costs."""
    return _durable("PRAGMA schema_version;\n")


def merge(source_file):
    """Attach the source and upsert every row by name, in one transaction."""
    return _durable(
        "ATTACH %s AS src;\n"
        "BEGIN;\n"
        "UPDATE main.services AS m SET gather = s.gather, service = s.service, dll = s.dll,"
        " attribs = s.attribs, bitmap = s.bitmap, text = s.text, extra1 = s.extra1,"
        " extra2 = s.extra2 FROM src.services AS s WHERE s.conn = m.conn;\n"
        "INSERT INTO main.services(%s) SELECT %s FROM src.services AS s"
        " WHERE NOT EXISTS (SELECT 1 FROM main.services AS m WHERE m.conn = s.conn);\n"
        "COMMIT;\n" % (_quote(source_file), COLUMNS, COLUMNS))


def argv(sqlite3, database, sql):
    """One sqlite3 process on database running sql; no start-up file is read."""
    return [sqlite3, "-batch", "-bail", "-init", "/dev/null", database, sql]


def run_script(sqlite3, path, sql):
    """Runs sql on the database at path, as one sqlite3 process; raises when it fails."""
    subprocess.run(argv(sqlite3, path, sql), check=True, stdout=subprocess.DEVNULL)


def build_database(sqlite3, path, entries, mode):
    """Creates path holding entries, in the journal mode given (a WAL database stays WAL)."""
    script = ["PRAGMA journal_mode=%s;\n" % MODES[mode], SCHEMA, "BEGIN;\n"]
    script += ["INSERT INTO services(%s) VALUES(%s);\n" % (COLUMNS, _values(e)) for e in entries]
    script.append("COMMIT;\n")
    subprocess.run([sqlite3, "-batch", "-bail", "-init", "/dev/null", path],
                   input="".join(script), text=True, check=True, stdout=subprocess.DEVNULL)
