#!/usr/bin/env bash
# The signed vendor package, end to end: makes a throw-away self-signed
# code-signing certificate (a .p12 with a random password kept in a file),
# configures a win64 build with KSV_SIGN_*, builds the package target, unpacks
# the zip and verifies its ksvloader.exe with osslsigncode. Also checks:
#   - partial or wrong signing options stop the configure with their message;
#   - osslsigncode gets the password file (-readpass), never the password;
#   - the password appears nowhere in the configure or build output (verbose)
#     nor in any file the build wrote;
#   - the build's own bin/ksvloader.exe stays unsigned;
#   - a wrong password or a vanished certificate fails the package build.
#
#   tests/package/signed_package.sh [BUILD_DIR]     (default build/win64-signed)
#
# KSV_TEST_OSSLSIGNCODE=<program> runs another osslsigncode (default: the one
# on PATH). Needs the win64 toolchain, osslsigncode and openssl (scripts/setup).
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build/win64-signed}
mkdir -p "$build"
build=$(cd "$build" && pwd)
ossl=${KSV_TEST_OSSLSIGNCODE:-$(command -v osslsigncode || true)}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# CMake wraps its error messages: compare with the line breaks undone.
log_has() {  # log_has <file> <extended regex>
  tr -s ' \n' ' ' <"$1" | grep -qE -- "$2"
}
if [ -z "$ossl" ] || [ ! -x "$ossl" ]; then
  echo "FAIL: osslsigncode not found (run scripts/setup)" >&2
  exit 1
fi

# --- A throw-away certificate --------------------------------------------------
keys="$build/signing-test"
rm -rf "$keys"
mkdir -p "$keys"
chmod 700 "$keys"
password=$(openssl rand -hex 24)
( umask 077
  printf '%s\n' "$password" >"$keys/password"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 7 -nodes \
    -keyout "$keys/key.pem" -out "$keys/cert.pem" -subj "/CN=ksvloader signing test" \
    -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=critical,codeSigning" >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/cert.pem" \
    -out "$keys/test.p12" -passout "file:$keys/password" ) || { echo "FAIL: openssl could not make the test certificate" >&2; exit 1; }
rm -f "$keys/key.pem"

# osslsigncode behind a wrapper that records each command line it is given.
cat >"$keys/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$keys/osslsigncode-argv.log"
exec "$ossl" "\$@"
EOF
chmod +x "$keys/osslsigncode"

description="Signed package test launcher"
common=(-DKSV_BUILD_TESTS=OFF -DKSV_BUILD_BENCH=OFF -DKSV_CHECK_PICTURES=OFF
        "-DKSV_FILE_DESCRIPTION=$description" "-DKSV_OSSLSIGNCODE=$keys/osslsigncode")

# --- Options that do not go together stop the configure --------------------------
scratch="$build-config-check"
expect_configure_error() {  # expect_configure_error <name> <message> <cmake args...>
  local name=$1 expected=$2
  shift 2
  rm -rf "$scratch"
  if cmake --preset win64 -B "$scratch" "${common[@]}" "$@" >"$keys/config-check.log" 2>&1; then
    fail "$name: the configure succeeded"
  elif ! tr -s ' \n' ' ' <"$keys/config-check.log" | grep -qF -- "$expected"; then
    fail "$name: the configure failed without \"$expected\":"
    cat "$keys/config-check.log" >&2
  else
    pass "$name: $expected"
  fi
}
expect_configure_error "certificate without password file" \
  "Signing the launcher needs both KSV_SIGN_PKCS12" "-DKSV_SIGN_PKCS12=$keys/test.p12"
expect_configure_error "password file without certificate" \
  "Signing the launcher needs both KSV_SIGN_PKCS12" "-DKSV_SIGN_PASSWORD_FILE=$keys/password"
expect_configure_error "time-stamp server alone" \
  "Signing the launcher needs both KSV_SIGN_PKCS12" "-DKSV_SIGN_TIMESTAMP_URL=http://timestamp.example"
expect_configure_error "missing certificate file" \
  "KSV_SIGN_PKCS12: file $keys/absent.p12 not found" \
  "-DKSV_SIGN_PKCS12=$keys/absent.p12" "-DKSV_SIGN_PASSWORD_FILE=$keys/password"
expect_configure_error "missing password file" \
  "KSV_SIGN_PASSWORD_FILE: file $keys/absent-password not found" \
  "-DKSV_SIGN_PKCS12=$keys/test.p12" "-DKSV_SIGN_PASSWORD_FILE=$keys/absent-password"
expect_configure_error "credentials in the time-stamp address" \
  "KSV_SIGN_TIMESTAMP_URL must not carry a user name or password" \
  "-DKSV_SIGN_PKCS12=$keys/test.p12" "-DKSV_SIGN_PASSWORD_FILE=$keys/password" \
  "-DKSV_SIGN_TIMESTAMP_URL=https://user:secret@timestamp.example"
rm -rf "$scratch"

# --- The signed package ------------------------------------------------------------
sign=("-DKSV_SIGN_PKCS12=$keys/test.p12" "-DKSV_SIGN_PASSWORD_FILE=$keys/password"
      "-DKSV_SIGN_CAFILE=$keys/cert.pem")
echo "=== configure and build the package in $build"
if ! cmake --preset win64 -B "$build" "${common[@]}" "${sign[@]}" >"$keys/configure.log" 2>&1; then
  cat "$keys/configure.log" >&2
  echo "FAIL: the configure with the signing options failed" >&2
  exit 1
fi
# The old zip goes first, so that only this build's can pass.
rm -rf "$build/package"
if ! cmake --build "$build" -j2 --target package -v >"$keys/build.log" 2>&1; then
  tail -n 60 "$keys/build.log" >&2
  echo "FAIL: building the signed package failed" >&2
  exit 1
fi
version=$(sed -n 's/^KSV_VERSION:STRING=//p' "$build/CMakeCache.txt")
zip="$build/package/ksvloader-$version-win64.zip"
if [ ! -f "$zip" ]; then
  echo "FAIL: the build made no $zip" >&2
  exit 1
fi
# The package made once more with CPack's verbose output, which shows the
# signing step's own messages.
( cd "$build" && cpack -V --config CPackConfig.cmake -B "$keys/cpack-verbose" ) >"$keys/cpack-verbose.log" 2>&1 ||
  fail "cpack -V failed (see $keys/cpack-verbose.log)"
grep -q 'Signed ksvloader.exe' "$keys/cpack-verbose.log" ||
  fail "the verbose package log does not show the signing step"

unpacked="$keys/unpacked"
mkdir -p "$unpacked"
( cd "$unpacked" && cmake -E tar xf "$zip" ) || fail "cannot unpack $zip"
exe="$unpacked/ksvloader-$version-win64/ksvloader.exe"
if "$ossl" verify -CAfile "$keys/cert.pem" -in "$exe" >"$keys/verify.log" 2>&1; then
  pass "osslsigncode verify of the zipped ksvloader.exe:"
else
  fail "osslsigncode verify of the zipped ksvloader.exe failed:"
  cat "$keys/verify.log" >&2
fi
grep -E 'Message digest algorithm|Text description|Subject:|Signature verification|^Succeeded|^Failed' "$keys/verify.log" |
  awk '!seen[$0]++' | sed 's/^[[:space:]]*/    /'
grep -qE '^Message digest algorithm *: SHA256' "$keys/verify.log" || fail "the signature's digest is not SHA-256"
grep -qF "Text description: $description" "$keys/verify.log" ||
  fail "the signature's description is not the file description \"$description\""
grep -qF 'CN=ksvloader signing test' "$keys/verify.log" || fail "the signer is not the test certificate"
grep -q 'Signature verification: ok' "$keys/verify.log" || fail "no \"Signature verification: ok\""

if "$ossl" verify -CAfile "$keys/cert.pem" -in "$build/bin/ksvloader.exe" >"$keys/verify-build.log" 2>&1; then
  fail "the build's own bin/ksvloader.exe is signed; only the packaged copy should be"
else
  pass "bin/ksvloader.exe stays unsigned"
fi

# --- The password stays in its file ----------------------------------------------------
if [ ! -s "$keys/osslsigncode-argv.log" ]; then
  fail "osslsigncode was never run"
else
  grep -E '^sign ' "$keys/osslsigncode-argv.log" | grep -qF -- "-readpass $keys/password" ||
    fail "osslsigncode sign was not given the password file (-readpass)"
  grep -E '^sign ' "$keys/osslsigncode-argv.log" | grep -qF -- "-h sha256" || fail "osslsigncode sign without -h sha256"
  grep -E '^sign ' "$keys/osslsigncode-argv.log" | grep -qF -- "-n $description" ||
    fail "osslsigncode sign without -n \"$description\""
  if grep -qF -- "$password" "$keys/osslsigncode-argv.log"; then
    fail "the password was on osslsigncode's command line"
  elif grep -qE -- '(^| )-pass ' "$keys/osslsigncode-argv.log"; then
    fail "osslsigncode was given -pass"
  else
    pass "osslsigncode's command lines carry the password file, not the password"
  fi
fi
for log in configure.log build.log cpack-verbose.log; do
  if grep -qF -- "$password" "$keys/$log"; then fail "the password appears in the $log output"; fi
done
leaks=$(grep -rlF --exclude-dir=signing-test -- "$password" "$build" 2>/dev/null || true)
if [ -n "$leaks" ]; then
  fail "the password is stored in: $leaks"
else
  pass "the password is in no output and no file of the build"
fi

# --- Signing that cannot succeed fails the package build -------------------------------
printf 'not-the-password\n' >"$keys/password"
if cmake --build "$build" --target package >"$keys/wrong-password.log" 2>&1; then
  fail "the package was built with a wrong password"
elif ! log_has "$keys/wrong-password.log" 'Signing ksvloader.exe with .* failed'; then
  fail "a wrong password failed the package build without the signing message:"
  tail -n 30 "$keys/wrong-password.log" >&2
else
  pass "a wrong password stops the package build"
fi
printf '%s\n' "$password" >"$keys/password"
mv "$keys/test.p12" "$keys/test.p12.away"
if cmake --build "$build" --target package >"$keys/no-certificate.log" 2>&1; then
  fail "the package was built without its certificate"
elif ! log_has "$keys/no-certificate.log" 'Cannot sign ksvloader.exe: KSV_SIGN_PKCS12 file .* not found'; then
  fail "a vanished certificate failed the package build without saying so:"
  tail -n 30 "$keys/no-certificate.log" >&2
else
  pass "a vanished certificate stops the package build"
fi
mv "$keys/test.p12.away" "$keys/test.p12"
# A time-stamp server that cannot be reached (nothing listens on port 1).
tsa=http://127.0.0.1:1/
if ! cmake -B "$build" "-DKSV_SIGN_TIMESTAMP_URL=$tsa" >"$keys/timestamp.log" 2>&1; then
  fail "the configure with KSV_SIGN_TIMESTAMP_URL failed:"
  cat "$keys/timestamp.log" >&2
elif cmake --build "$build" --target package >>"$keys/timestamp.log" 2>&1; then
  fail "the package was built although its time stamp could not be had"
elif ! log_has "$keys/timestamp.log" 'Signing ksvloader.exe with .* failed'; then
  fail "an unreachable time-stamp server failed the package build without the signing message:"
  tail -n 30 "$keys/timestamp.log" >&2
elif ! grep -E '^sign ' "$keys/osslsigncode-argv.log" | grep -qF -- "-ts $tsa"; then
  fail "osslsigncode sign was not given the time-stamp server (-ts $tsa)"
else
  pass "the time-stamp server goes to osslsigncode (-ts); one that cannot be reached stops the package build"
fi
cmake -B "$build" -DKSV_SIGN_TIMESTAMP_URL= >/dev/null 2>&1 || fail "cannot reconfigure without the time-stamp server"

if [ "$failures" -ne 0 ]; then
  echo "signed package: $failures check(s) FAILED (logs in $keys)" >&2
  exit 1
fi
# The throw-away key and its password are not kept, and the build folder is
# left configured without them.
rm -f "$keys/test.p12" "$keys/password"
cmake -B "$build" -DKSV_SIGN_PKCS12= -DKSV_SIGN_PASSWORD_FILE= -DKSV_SIGN_CAFILE= >/dev/null 2>&1 ||
  { echo "FAIL: cannot reconfigure $build without the signing options" >&2; exit 1; }
echo "signed package: all checks passed"
