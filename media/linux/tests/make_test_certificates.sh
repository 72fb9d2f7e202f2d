# Throw-away certificates for the HTTPS tests, made in the folder given: a CA "trusted"
# (trusted.pem), a "localhost" certificate it signs, one for another name ("elsewhere", for
# elsewhere.test), and a "localhost" one from a CA nobody trusts ("foreign"). Each NAME has
# NAME.pem and NAME.key. Usage: bash make_test_certificates.sh FOLDER
set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
ca() { key "$1.key"; openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$1"; }
leaf() { key "$1.key"; openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$2"
  printf 'subjectAltName=DNS:%s\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem"; }
ca trusted
ca stranger
leaf localhost localhost trusted
leaf elsewhere elsewhere.test trusted
leaf foreign localhost stranger
