#!/bin/sh
# make_certs.sh DIR NAME... : a test CA (DIR/ca.pem) and a server certificate
# for the given DNS names and 127.0.0.1 (DIR/server.pem, DIR/server.key),
# plus a second, unrelated CA (DIR/other-ca.pem).
set -eu
dir=$1; shift
mkdir -p "$dir"
cd "$dir"
san="IP:127.0.0.1"
for n in "$@"; do san="$san,DNS:$n"; done
q() { "$@" >/dev/null 2>&1; }
# RSA, not ECDSA: Wine's certificate chain check refuses an ECDSA signature
# whose r or s is shorter than the curve's size, as one in a hundred or so
# are, and the Windows tests failed then with a secure channel error.
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Update Test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
q openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 \
  -subj "/CN=Other CA" -addext basicConstraints=critical,CA:TRUE
q openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=update test"
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > ext.cnf
q openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
