"""A user's own set-up, planted in a throwaway home before a script of the project runs there, and what the script
left of it: the README's private ODBC folder ($HOME/lumara-odbc, ODBCINI a file of its own in it) holding the
user's SQLite registration, their data sources and notes, their credentials, and the files a user keeps in a folder
they made themselves, with a plain mkdir, at the driver's token-cache folder ~/.lumara-odbc."""

from pathlib import Path

# As odbcinst writes a section (a blank line after it), so that a section it adds and takes away again leaves the
# file's bytes as they were.
SQLITE_REGISTRATION = ("[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n"
                       "Setup=libsqlite3odbc.so\nUsageCount=1\n\n")
USERS_DATA_SOURCE = "[mydb]\nDriver=SQLite3\nDatabase=/srv/my.db\n\n"
NOTES = "the user's own notes\n"


class UsersOwnFiles:
    """The user's files planted under `home`, with their bytes as planted. `registry` and `data_sources` are the
    texts of the private folder's odbcinst.ini and user-odbc.ini."""

    def __init__(self, home: Path, registry: str = SQLITE_REGISTRATION, data_sources: str = USERS_DATA_SOURCE):
        self.home = home
        self.odbc = home / "lumara-odbc"
        self.registry = self.odbc / "odbcinst.ini"
        self.user_data_sources = self.odbc / "user-odbc.ini"
        self.cache_folder = home / ".lumara-odbc"
        planted = {
            self.registry: registry,
            self.user_data_sources: data_sources,
            self.odbc / "odbc.ini": "[shared]\nDriver=SQLite3\nDatabase=/srv/shared.db\n\n",
            self.odbc / "notes.txt": NOTES,
            home / ".zuro" / "credentials": "[default]\nzuro_access_key_id = AKIDUSERSOWN\n"
                                            "zuro_secret_access_key = the/user's+own/secret\n",
            self.cache_folder / "odbcinst.ini": SQLITE_REGISTRATION,
            self.cache_folder / "user-odbc.ini": USERS_DATA_SOURCE,
            self.cache_folder / "notes.txt": NOTES,
            self.cache_folder / "projects" / "plan.txt": "the user's own plan\n",
        }
        for path, text in planted.items():
            path.parent.mkdir(mode=0o755, parents=True, exist_ok=True)
            path.write_text(text)
        (home / ".zuro" / "credentials").chmod(0o600)
        self.before = {path: path.read_bytes() for path in planted}

    def environment(self) -> dict:
        """ODBCSYSINI and ODBCINI as the README sets them."""
        return {"ODBCSYSINI": str(self.odbc), "ODBCINI": str(self.user_data_sources)}

    def changed(self, *allowed: Path) -> list:
        """The planted files (but those `allowed` to change) that are gone or whose bytes differ."""
        return [str(path) for path, content in self.before.items()
                if path not in allowed and (not path.is_file() or path.read_bytes() != content)]
