#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The profile and cookie targets read their input through libFuzzer's
FuzzedDataProvider: strings from the front (ended by a backslash and one
other byte, a backslash in them doubled), numbers from the back. Provider
below lays out real-looking manifests, cookies and names that way, so the
fuzzer starts from inputs that reach deep. Run it again after changing a
target's input layout; it replaces the seeds it wrote before.
"""
import hashlib
import pathlib
import shutil

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


class Provider:
    """Builds an input that FuzzedDataProvider takes apart into these values."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the provider consumes it

    def string(self, text):
        self.front += text.replace(b"\\", b"\\\\") + b"\\x"
        return self

    def rest(self, data):
        self.front += data
        return self

    def integer(self, value, low, high):
        span = high - low
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        offset = value - low
        self.back += offset.to_bytes(count, "big") if count else b""
        return self

    def boolean(self, value):
        self.back.append(1 if value else 0)
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for data in seeds:
        name = hashlib.sha1(data).hexdigest()[:16]
        (folder / name).write_bytes(data)


MANIFEST = (b"[update]\r\nVersion=2.4.1\r\n[updatelist]\r\nup1=Tolvier.exe\r\n"
            b"up2=readme.txt\r\nup3=skin\\theme.dat\r\n")
VERSION_FILE = b"; installed\r\n[update]\r\nVersion=1.0\r\n[other]\r\nkey=kept\r\n"
FULL_LIST = b"[update]\r\nVersion=3.0\r\n[updatelist]\r\n" + b"".join(
    b"up%d=f%d.dat\r\n" % (n, n) for n in range(1, 101))
GBK_MANIFEST = (b"[update]\nVersion=\xB0\xE6\xB1\xBE2\n[updatelist]\nup1=\xCA\xFD\xBE\xDD\\"
                b"\xC6\xA4\xB7\xF4.dat\nup2=\xB1\\\\x.dat\n")


def profile_seeds():
    cases = [
        # section, key, value, default, other section, other key, content, flags
        (b"update", b"Version", b"2.4.1", b"", b"updatelist", b"up1", MANIFEST, 0),
        (b"update", b"version", b"2.0", b"", b"other", b"key", VERSION_FILE, 0),
        (b"updatelist", b"up100", b"last.dat", b"", b"updatelist", b"up1", FULL_LIST, 0),
        (b"UPDATE", b" VERSION ", b'"2.5"', b"'none'", b"update", b"Version",
         b"\xEF\xBB\xBF[update]\r\n  Version = \"2.4\" \r\n", 0),
        (b"updatelist", b"up2", b"\xB1\\\\y.dat", b"", b"update", b"Version", GBK_MANIFEST, 1),
        (b"", b"\xEF\xBB\xBFkey", b"1", b"", b"a", b"x", b"[a]\r\nx=1\r\n", 0),
        (b"update", b"Version", b"9" * 2100, b"", b"update", b"x",
         b"[update]\rVersion=" + b"1" * 2100 + b"\r", 0),
        (b"update", b"Version", b"2.0", b"", b"update", b"Version",
         b"<html><body>404 Not Found</body></html>\n", 0),
        (b"update", b";Version", b"x", b"", b"update", b"Version",
         b"[update]\n;Version=1\nVersion\nVersion=2\n[update]\nVersion=3\n", 0),
    ]
    seeds = []
    for section, key, value, default, other_section, other_key, content, flags in cases:
        p = Provider().integer(flags, 0, 255)
        for text in (section, key, value, default, other_section, other_key):
            p.string(text)
        seeds.append(p.rest(content).bytes())
    return seeds


HOSTS = [b"update.quenlark.com", b"quenlark.com", b"a.update.quenlark.com", b"127.0.0.1",
         b"[::1]"]
PATHS = [b"/", b"/quorvicomdata/update/tolvier/update.ini",
         b"/quorvicomdata/update/tolvier/skin/a.dat", b"/quorvicomdata"]
FAR = 3_000_000_000


def origin(p, host=0, path=1, secure=False):
    p.integer(host, 0, len(HOSTS))
    if host == len(HOSTS):
        p.string(b"Update.Quenlark.COM")
    p.integer(path, 0, len(PATHS))
    if path == len(PATHS):
        p.string(b"/quorvicomdata/update/tolvier/Tolvier.exe?x=1")
    p.boolean(secure)


def set_cookie(p, text, host=0, path=1, secure=False, moment=0):
    p.integer(0, 0, 3)
    p.string(text)
    origin(p, host, path, secure)
    p.integer(moment, -FAR, FAR)


def ask(p, host=0, path=1, secure=False, moment=0):
    p.integer(2, 0, 3)
    origin(p, host, path, secure)
    p.integer(moment, -FAR, FAR)


def date(p, text):
    p.integer(3, 0, 3)
    p.string(text)


def cookie_seeds():
    seeds = []
    p = Provider()
    set_cookie(p, b"session=abc123; Path=/")
    set_cookie(p, b"deep=1; Path=/quorvicomdata/update")
    set_cookie(p, b"wide=2; Domain=.Quenlark.com; Expires=Wed, 21 Oct 2026 07:28:00 GMT")
    set_cookie(p, b"s=3; Secure; HttpOnly", secure=True)
    ask(p)
    ask(p, host=2, path=2, secure=True, moment=3600)
    seeds.append(p.bytes())

    p = Provider()
    set_cookie(p, b"short=1; Max-Age=60")
    set_cookie(p, b"gone=; Max-Age=0")
    set_cookie(p, b"old=4; Expires=Thu, 01 Jan 1970 00:00:00 GMT")
    set_cookie(p, b"far=5; Expires=Fri, 31 Dec 9999 23:59:59 GMT; Max-Age=99999999999999999999")
    ask(p, moment=61)
    ask(p, moment=-FAR)
    seeds.append(p.bytes())

    p = Provider()
    set_cookie(p, b"a=1", host=3, path=0)
    set_cookie(p, b"b=2; Domain=0.0.1", host=3)
    set_cookie(p, b"c=3; Domain=com", host=1)
    set_cookie(p, b"  spaced  =  v a l  ; path=relative; DOMAIN=quenlark.com", host=5, path=4)
    ask(p, host=5, path=4)
    ask(p, host=3, path=0)
    seeds.append(p.bytes())

    p = Provider()
    for text in (b"Sun, 06 Nov 1994 08:49:37 GMT", b"Sunday, 06-Nov-94 08:49:37 GMT",
                 b"Sun Nov  6 08:49:37 1994", b"01 Jan 69 00:00:00", b"31 Feb 2024 00:00:00"):
        date(p, text)
    seeds.append(p.bytes())
    return seeds


NAMES = [
    (0, b"Tolvier.exe"), (0, b"readme.txt"), (0, b"skin\\theme.dat"), (0, b"update\\update.ini"),
    (0, b"\\lead.txt"), (0, b"skin/a/b.dat"), (0, b"..\\evil.dll"), (0, b"C:\\Windows\\x.dll"),
    (0, b"a\\..\\b"), (0, b".. \\x"), (0, b"x.txt:stream"), (0, b"..\0x"),
    (1, b"\xCA\xFD\xBE\xDD\\\xC6\xA4\xB7\xF4.dat"), (1, b"\xB1\\..\\x"), (1, b"\x95/..\\x"),
]

TEXTS = [
    (0, b"C:\\Apps\\Q\\Tolvier.exe"), (1, b"dir\\\xB1\x5C\\file\\"), (0, b"GBK"),
    (0, b"gb18030"), (1, b"\xD6\xD0\xCE\xC4:\\\xB1"), (0, b"tolvier.EXE"),
    (0, "数据\\皮肤.dat".encode()),
]


ADDRESSES = [
    b"http://update.quenlark.com/quorvicomdata/update/tolvier/update.ini",
    b"http://update.quenlark.com/quorvicomdata/update/tolvier/skin\\theme.dat",
    b"HTTP://127.0.0.1:8080/quorvicomdata/update/tolvier/a b.txt?x=1#frag",
    b"http://[::1]:80/quorvicomdata/update/tolvier/#in/path#end",
    b"http://h:/x?y#z",
    b"http://host:65535",
    b"http://user@host:0/x",
    "http://update.quenlark.com/quorvicomdata/update/tolvier/说明\\表.txt".encode("gbk"),
]

ANSWERS = [
    b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    b"HTTP/1.0 200 OK\nServer: x\n\nuntil close",
    b"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n",
    b"HTTP/1.1 302 Found\r\nLocation: /x\r\nSet-Cookie: a=1\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\nX-Folded: a\r\n  b\r\n\r\nab",
    b"HTTP/1.1 200\r\nContent-Length: -3\r\nno colon\r\n\r\nrest",
]


def answer_seeds():
    return [a + bytes([piece]) for a in ANSWERS for piece in (0, 3, 255)]


def exchange_seeds():
    cookie = (b"HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; Path=/\r\n"
              b"Set-Cookie: tr=x\ty; Path=/quorvicomdata; Max-Age=600\r\n"
              b"Content-Length: 4\r\n\r\nbody")
    chunked = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
               b"3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: 1\r\n\r\nafter the end")
    seeds = []
    for first in [cookie] + ANSWERS:
        for second in [chunked, ANSWERS[0], ANSWERS[2]]:
            seeds.append(Provider().string(first).rest(second).bytes())
    return seeds


def main():
    write("ProfileFile", profile_seeds())
    write("CookieStore", cookie_seeds())
    write("ListedName", [bytes([flag]) + name for flag, name in NAMES])
    write("CodePage", [bytes([flag]) + text for flag, text in TEXTS])
    write("HttpAddress", [bytes([flag]) + a for a in ADDRESSES for flag in (0, 1)])
    write("HttpAnswerHeader", answer_seeds())
    write("HttpExchange", exchange_seeds())


if __name__ == "__main__":
    main()
