"""SOCKS5 proxy for the runtime's network tests: Debian's microsocks on a free port of 127.0.0.1.

Prints "port=<n>", then "ready" once the proxy accepts connections, and stops it when standard input
closes or on SIGTERM, SIGINT or SIGHUP (however the peer was started). --chatty serves instead a misbehaving
proxy that answers the greeting with bytes beyond its reply.
  socks5_peer.py [--auth USER:PASSWORD | --chatty]
"""
import argparse
import socket
import subprocess
import time

from http1_peer import end_on_termination_signals, start_serving_thread, wait_for_the_end


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve_chatty():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)

    def answer():
        while True:
            connection, _ = listener.accept()
            connection.recv(16)
            # The method reply, then data the client never asked for.
            connection.sendall(b"\x05\x00unsolicited")

    start_serving_thread(answer)
    print("port=%d" % listener.getsockname()[1])
    print("ready", flush=True)
    wait_for_the_end()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auth", default="")
    parser.add_argument("--chatty", action="store_true")
    args = parser.parse_args()
    end_on_termination_signals()
    if args.chatty:
        serve_chatty()
        return
    port = free_port()
    command = ["microsocks", "-i", "127.0.0.1", "-p", str(port)]
    if args.auth:
        user, _, password = args.auth.partition(":")
        command += ["-u", user, "-P", password]
    proxy = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        print("port=%d" % port)
        print("ready", flush=True)
        wait_for_the_end()
    finally:
        proxy.terminate()
        proxy.wait()


if __name__ == "__main__":
    main()
