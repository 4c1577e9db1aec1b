"""A TCP relay on loopback between the driver and the local service that can hold its connections still: it
stops passing bytes on, either side, while the connections stay open, so the driver meets a peer that neither
answers nor hangs up. It can also cut every connection and refuse new ones for a while, as a restarting
service does. The relay knows nothing of HTTP or TLS; it only counts the bytes it passed towards the driver,
to hold a transfer after some of it arrived."""

import socket
import threading
import time


class StallingProxy:
    """Relays every connection made to `url` to the service at `target_port`. `hold()` stops every relay at
    its next piece, `release()` lets them go on; `hold_after(n)` holds once `n` bytes went towards the driver
    in all (the replies cut mid-transfer); `refuse_for(seconds)` cuts every connection, refuses new ones (the
    port is closed) for that long, then listens again with nothing held. Used as a context manager, it closes
    every connection at the end."""

    PIECE = 16384

    def __init__(self, target_port: int):
        self._target_port = target_port
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self.url = f"https://127.0.0.1:{self.port}"
        self._lock = threading.Lock()
        self._flowing = threading.Condition(self._lock)
        self._held = False
        self._hold_after = None
        self._sent_to_driver = 0
        self._closed = False
        self._sockets = []
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def hold(self):
        with self._lock:
            self._held = True

    def release(self):
        with self._lock:
            self._held = False
            self._hold_after = None
            self._flowing.notify_all()

    def hold_after(self, byte_count: int):
        with self._lock:
            self._hold_after = self._sent_to_driver + byte_count

    def refuse_for(self, seconds: float):
        self._listener.close()
        self._close_connections()
        time.sleep(seconds)
        with self._lock:
            if self._closed:
                return
            self._listener = socket.create_server(("127.0.0.1", self.port))
        self.release()
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        with self._lock:
            self._closed = True
            self._flowing.notify_all()
        self._listener.close()
        self._close_connections()

    def _close_connections(self):
        with self._lock:
            sockets, self._sockets = self._sockets, []
        for sock in sockets:
            for end in (lambda: sock.shutdown(socket.SHUT_RDWR), sock.close):
                try:
                    end()
                except OSError:
                    pass

    def _accept(self):
        listener = self._listener
        while True:
            try:
                driver_side, _ = listener.accept()
            except OSError:
                return
            try:
                service_side = socket.create_connection(("127.0.0.1", self._target_port))
            except OSError:
                driver_side.close()
                continue
            with self._lock:
                self.connections += 1
                self._sockets += [driver_side, service_side]
            threading.Thread(target=self._pump, args=(driver_side, service_side, False), daemon=True).start()
            threading.Thread(target=self._pump, args=(service_side, driver_side, True), daemon=True).start()

    def _may_pass(self, to_driver: bool) -> bool:
        """Waits while the relay holds; False once it is closed."""
        with self._lock:
            while not self._closed:
                over = to_driver and self._hold_after is not None and self._sent_to_driver >= self._hold_after
                if not self._held and not over:
                    return True
                self._flowing.wait(0.5)
            return False

    def _pump(self, source, sink, to_driver):
        try:
            while self._may_pass(to_driver):
                room = self.PIECE
                if to_driver:
                    with self._lock:
                        if self._hold_after is not None:
                            room = max(1, min(room, self._hold_after - self._sent_to_driver))
                piece = source.recv(room)
                if not piece:
                    break
                # A piece read while the relay was told to hold is kept until it lets go.
                if not self._may_pass(to_driver):
                    break
                sink.sendall(piece)
                if to_driver:
                    with self._lock:
                        self._sent_to_driver += len(piece)
        except OSError:
            pass
        finally:
            for sock in (source, sink):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
