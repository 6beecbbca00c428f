"""A real SMTP server for the mail tests: aiosmtpd on 127.0.0.1 with AUTH LOGIN
and PLAIN. Each message it accepts is decoded with Python's email package and
written as DIR/msg-N.json; DIR/ready appears once it listens.

usage: smtp_sink.py DIR PORT USER PASSWORD [EXCLUDED_MECHANISM...]
                    [--tls plain|starttls|require-starttls|implicit --cert PEM --key PEM]
                    [--host ADDR] [--data-delay SECONDS] [--idle-timeout SECONDS]
plain: no TLS, AUTH offered in plain text. starttls: STARTTLS offered, AUTH
only inside TLS. require-starttls: nothing but EHLO, STARTTLS and QUIT before
TLS. implicit: TLS from the first byte. --data-delay: the reply to each message
comes that many seconds after its end, as from a server that scans it first.
Every recipient refused ("refused@...") adds a line to DIR/refused.log: the
monotonic time of the refusal, in seconds.
--idle-timeout: the server ends a session that has been silent that long, as
servers do after some minutes: under TLS it sends its close_notify and closes
the connection without waiting for the client's. Each session that carried a
message and has ended leaves DIR/ended-N (N counting from 0).
"""
import argparse
import asyncio
import base64
import ssl
import email
import email.header
import email.utils
import json
import os
import signal
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("dir")
parser.add_argument("port", type=int)
parser.add_argument("user")
parser.add_argument("password")
parser.add_argument("excluded", nargs="*")
parser.add_argument("--tls", default="plain", choices=["plain", "starttls", "require-starttls", "implicit"])
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--data-delay", type=float, default=0)
parser.add_argument("--idle-timeout", type=float)
args = parser.parse_args()
# The login as the program sends it: in its code page (GBK, GB18030 beyond it).
out_dir, port = args.dir, args.port
user, password = args.user.encode("gb18030"), args.password.encode("gb18030")
excluded = args.excluded
server_names = []  # the SNI of every handshake, None where the client sent none


def on_tls(server):
    return server.transport.get_extra_info("ssl_object") is not None


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
    # Kept per session, so that each message shows how its own session logged in.
    session.__dict__.setdefault("hw_logins", []).append({"mechanism": mechanism, "ok": ok, "tls": on_tls(server)})
    # handled=False: aiosmtpd answers a failure with its own "535 5.7.8 ..." line.
    return AuthResult(success=ok, handled=False)


def decoded_header(value):
    if value is None:
        return None
    return str(email.header.make_header(email.header.decode_header(value)))


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # A recipient the tests use to see a refused mail.
        if address.startswith("refused@"):
            with open(os.path.join(out_dir, "refused.log"), "a") as log:
                log.write("%.3f\n" % time.monotonic())
            return "550 5.1.1 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if args.data_delay:
            await asyncio.sleep(args.data_delay)
        raw = envelope.content
        msg = email.message_from_bytes(raw)
        head, _, body = raw.partition(b"\r\n\r\n")
        charset = msg.get_content_charset()
        payload = msg.get_payload(decode=True)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "logins": getattr(session, "hw_logins", []),
            "tls": on_tls(server),
            "server_names": server_names,
            "header_names": list(msg.keys()),
            "subject": decoded_header(msg["Subject"]),
            "subject_raw": msg["Subject"],
            "from": decoded_header(msg["From"]),
            "to": decoded_header(msg["To"]),
            "reply_to": decoded_header(msg["Reply-To"]),
            "date": msg["Date"],
            "message_id": msg["Message-ID"],
            "date_parsed": email.utils.parsedate_tz(msg["Date"]) is not None,
            "mime_version": msg["MIME-Version"],
            "content_type": msg.get_content_type(),
            "charset": charset,
            "cte": msg["Content-Transfer-Encoding"],
            "body": payload.decode("gbk" if charset == "gb2312" else charset),
            "body_line_lengths": [len(line) for line in body.split(b"\r\n")],
            "raw_base64": base64.b64encode(raw).decode(),
        }
        session.hw_mailed = True
        path = os.path.join(out_dir, "msg-%d.json" % self.count)
        self.count += 1
        with open(path + ".tmp", "w") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"


class Session(SMTP):
    ended = 0

    def connection_lost(self, error):
        if getattr(self.session, "hw_mailed", False):
            open(os.path.join(out_dir, "ended-%d" % Session.ended), "w").close()
            Session.ended += 1
        super().connection_lost(error)


class SessionController(Controller):
    def factory(self):
        return Session(self.handler, **self.SMTP_kwargs)


context = None
if args.tls != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    context.sni_callback = lambda sslobj, name, ctx: server_names.append(name)
# aiosmtpd counts only STARTTLS as TLS; under implicit TLS AUTH must be allowed outright.
kwargs = dict(hostname=args.host, port=port, authenticator=authenticator, auth_exclude_mechanism=excluded,
              auth_require_tls=args.tls in ("starttls", "require-starttls"))
if args.idle_timeout is not None:
    kwargs["timeout"] = args.idle_timeout
    # asyncio waits 30 s for the client's close_notify before it closes the connection.
    asyncio.constants.SSL_SHUTDOWN_TIMEOUT = 0.2
if args.tls == "implicit":
    kwargs["ssl_context"] = context
elif args.tls in ("starttls", "require-starttls"):
    kwargs["tls_context"] = context
    kwargs["require_starttls"] = args.tls == "require-starttls"
controller = SessionController(Handler(), **kwargs)
controller.start()
open(os.path.join(out_dir, "ready"), "w").close()
done = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: done.set())
done.wait(120)
controller.stop()
