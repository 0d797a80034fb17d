"""Profile files (INI) as the updater reads and writes them."""


def profile_value(path, section, key):
    """The value of `key` in `section` of the profile file `path`, both
    matched without regard to case, stripped of surrounding blanks; None when
    absent. Raises OSError when the file cannot be read."""
    current = None
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", "replace").splitlines():
            line = raw.strip()
            if line.startswith("["):
                current = line[1:line.find("]")].strip().lower() if "]" in line else None
            elif current == section.lower() and "=" in line:
                name, value = line.split("=", 1)
                if name.strip().lower() == key.lower():
                    return value.strip()
    return None


def manifest(version, listed=(), newline="\r\n"):
    """The text of an update.ini offering `version` with the files `listed`
    (names as the manifest writes them, with backslashes)."""
    lines = ["[update]", f"Version={version}", "", "[updatelist]"]
    lines += [f"up{n}={name}" for n, name in enumerate(listed, 1)]
    return newline.join(lines) + newline


def version_file(version, newline="\r\n"):
    """The text of a version.ini recording `version`."""
    return f"[update]{newline}Version={version}{newline}"
