#!/usr/bin/env python3
"""Holds COUNT loopback TCP sockets open (COUNT/2 connections, both ends in
this process) until its standard input closes: a busy machine for the tests
whose cost could grow with the number of sockets on it (tests/e2e's
BusyMachine environment starts it when QUAY_BUSY_SOCKETS is set).

usage: busy_sockets.py COUNT
Prints "holding N" once all are open. Raises its own descriptor limit as far
as it may; with fewer descriptors than asked it holds what it can.
"""
import resource
import socket
import sys


def main():
    count = int(sys.argv[1])
    want = count + 64
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft == resource.RLIM_INFINITY or soft >= want:
        pass
    elif hard == resource.RLIM_INFINITY or hard >= want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    else:
        try:  # raising the hard limit needs the privilege to
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, want))
        except (ValueError, OSError):
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4096)
    held = []
    try:
        while len(held) + 2 <= count:
            client = socket.create_connection(listener.getsockname())
            server, _ = listener.accept()
            held += [client, server]
    except OSError:
        pass  # out of descriptors or ports: hold what is open
    print("holding %d" % len(held), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
