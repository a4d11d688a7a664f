#!/usr/bin/python3
# A folder seen through FUSE as a file system that ignores letter case when it looks names up
# and keeps the case it was given when it creates or renames, the way the file systems of other
# desktops behave. Only what renaming a note needs: look-up, listing, reading, writing,
# creating, renaming, removing and extended attributes are enough for the index and the writer.
# Usage: case_insensitive_fs.py FOLDER MOUNTPOINT   (runs in the foreground until unmounted)
import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class IgnoringCase(Operations):
    def __init__(self, root):
        self.root = root

    def _real(self, path):
        current = self.root
        for part in (p for p in path.split("/") if p):
            try:
                names = os.listdir(current)
            except OSError:
                names = []
            if part not in names:
                matches = [n for n in names if n.casefold() == part.casefold()]
                if matches:
                    part = matches[0]
            current = os.path.join(current, part)
        return current

    def _guard(self, call, *args):
        try:
            return call(*args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    def getattr(self, path, fh=None):
        st = self._guard(os.lstat, self._real(path))
        return {key: getattr(st, key) for key in ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime",
                                                  "st_nlink", "st_size", "st_uid", "st_ino")}

    def readdir(self, path, fh):
        return [".", ".."] + self._guard(os.listdir, self._real(path))

    def access(self, path, mode):
        if not os.access(self._real(path), mode):
            raise FuseOSError(errno.EACCES)

    def open(self, path, flags):
        return self._guard(os.open, self._real(path), flags)

    def create(self, path, mode, fi=None):
        folder, name = os.path.split(path)
        return self._guard(os.open, os.path.join(self._real(folder), name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return self._guard(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._guard(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        self._guard(os.truncate, self._real(path), length)

    def fsync(self, path, datasync, fh):
        self._guard(os.fsync, fh)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        self._guard(os.close, fh)

    def chmod(self, path, mode):
        self._guard(os.chmod, self._real(path), mode)

    def utimens(self, path, times=None):
        self._guard(os.utime, self._real(path), times)

    def mkdir(self, path, mode):
        folder, name = os.path.split(path)
        self._guard(os.mkdir, os.path.join(self._real(folder), name), mode)

    def rmdir(self, path):
        self._guard(os.rmdir, self._real(path))

    def unlink(self, path):
        self._guard(os.unlink, self._real(path))

    def rename(self, old, new):
        # The new name keeps the case it was given; an existing entry that differs only in case
        # is that name, so it is replaced (or, when it is the same entry, renamed).
        folder, name = os.path.split(new)
        target = self._real(new)
        source = self._real(old)
        wanted = os.path.join(self._real(folder), name)
        if os.path.exists(target) and not os.path.samefile(source, target):
            self._guard(os.unlink, target)
        self._guard(os.rename, source, wanted)

    def link(self, target, source):
        folder, name = os.path.split(target)
        self._guard(os.link, self._real(source), os.path.join(self._real(folder), name))

    def getxattr(self, path, name, position=0):
        return self._guard(os.getxattr, self._real(path), name)

    def setxattr(self, path, name, value, options, position=0):
        self._guard(os.setxattr, self._real(path), name, value, options)

    def listxattr(self, path):
        return self._guard(os.listxattr, self._real(path))

    def removexattr(self, path, name):
        self._guard(os.removexattr, self._real(path), name)


if __name__ == "__main__":
    FUSE(IgnoringCase(os.path.abspath(sys.argv[1])), sys.argv[2], foreground=True, use_ino=True)
