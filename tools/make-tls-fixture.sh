#!/bin/sh
# The self-signed certificate of the TLS test server: no system trusts it, so a
# client that checks certificates must refuse it. Test use only.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/tls"
mkdir -p "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 36500 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$out/selfsigned.key" -out "$out/selfsigned.crt" 2>/dev/null
# A certificate for another host name: trusted by the e-mail tests, it must still be
# refused for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 36500 -subj "/CN=mail.example.test" \
  -addext "subjectAltName=DNS:mail.example.test" \
  -keyout "$out/othername.key" -out "$out/othername.crt" 2>/dev/null
