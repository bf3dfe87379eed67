#!/usr/bin/env bash
# tools/demo/demo-tls.sh DIR NSSDB: the https origin of the demo's mini app.
# Makes in DIR a certificate authority of its own and, signed by it, the
# certificate "server.crt" (key "server.key") of 127.0.0.1 and localhost that
# the test service serves the mini app with (tarvelo-test-service --tls DIR);
# then trusts the authority in the NSS database NSSDB, which is the demo
# profile's own ($HOME/.pki/nssdb of the client it starts; the web engine
# reads it). Nothing outside that database trusts it: not the system, not
# the user's own browsers. And even there it vouches for the one loopback
# certificate alone: its key is deleted as soon as that certificate is
# signed, so no other can ever be made with it. Its name constraints permit
# only the names localhost and 127.0.0.1 besides, for the verifiers that
# hold a root to them (Qt 6.4's web engine does not, which is why the key
# goes). Both certificates last two days.
set -euo pipefail

dir=$1
nssdb=$2
for tool in openssl certutil; do
  if ! command -v "$tool" >/dev/null; then
    echo "demo-tls: $tool is missing (make deps installs it)" >&2
    exit 1
  fi
done

mkdir -p "$dir" "$nssdb"
chmod 700 "$dir" "$nssdb"
cd "$dir"
rm -f ca.key ca.crt ca.srl server.key server.csr server.crt server.cnf

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
  -subj "/CN=Tarvelo demo CA (127.0.0.1 and localhost only)" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255" \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=critical,CA:FALSE" \
  "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >server.cnf
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
  -extfile server.cnf 2>/dev/null
# The authority signs nothing else, ever.
rm -f ca.key ca.srl server.csr server.cnf
chmod 600 server.key

if [ ! -f "$nssdb/cert9.db" ]; then
  certutil -N -d "sql:$nssdb" --empty-password
fi
certutil -A -d "sql:$nssdb" -n "Tarvelo demo CA" -t "C,," -i ca.crt
