#!/usr/bin/env bash
# The Windows program's application manifest, as embedded: one resource,
# type 24 and number 1, whose bytes are well-formed XML that names the
# program and its version (four numbers: the installer's numeric version
# and 0), runs it as the user who starts it, makes UTF-8 its code page and
# states the supported versions of Windows. The emulator starts a program
# whose manifest is broken as if it had none, while Windows refuses to
# start it, so the runs under the emulator alone would not tell.
# Usage: windows_manifest.sh OBJDUMP PATH/TO/brasken.exe NUMERIC-VERSION
set -u
objdump=$1
exe=$2
numeric=$3
if ! command -v xmllint >/dev/null; then
  echo "skipped: no xmllint (Debian package libxml2-utils)"
  exit 77
fi
# shellcheck source=tests/support/tally.sh
source "$(dirname "$0")/support/tally.sh"
work=$(mktemp -d /tmp/brasken_manifest_XXXXXX)
trap 'rm -rf "$work"' EXIT

# The resource tree as objdump shows it: types, then numbers, then one
# language's leaf with the data's size.
"$objdump" -p "$exe" | sed -n '/^The .rsrc Resource Directory section:/,/^ Resources start/p' >"$work/tree"
ids=$(sed -n 's/^[0-9a-f]* *Entry: ID: 0x\([0-9a-f]*\),.*/\1/p' "$work/tree" | tr '\n' ' ')
leaf_size=$(sed -n 's/^[0-9a-f]* *Leaf: .*Size: 0x\([0-9a-f]*\),.*/\1/p' "$work/tree")
expect "one resource, type 24, number 1, one language: $ids" '[[ "$ids" =~ ^000018\ 000001\ [0-9a-f]+\ $ ]]'

# The manifest's bytes: from its declaration to its end tag, as long as the
# resource is.
LC_ALL=C sed -n '/<?xml/,/<\/assembly>/p' "$exe" | LC_ALL=C sed -e '1s/^.*<?xml/<?xml/' -e '$s/<\/assembly>.*$/<\/assembly>/' \
  >"$work/manifest.xml"
size=$(stat -c %s "$work/manifest.xml")
expect "the manifest is the resource's whole data ($size bytes)" \
  '[ -n "$leaf_size" ] && [ "$size" = "$((16#$leaf_size))" ]'
expect "well-formed XML" 'xmllint --noout "$work/manifest.xml"'

# value XPATH: the text or attribute at XPATH, namespaces matched by name.
value() { xmllint --xpath "string($1)" "$work/manifest.xml" 2>/dev/null; }
asm="*[local-name()='assembly']"
while IFS='|' read -r what xpath wanted; do
  got=$(value "$xpath")
  expect "$what: $got" '[ "$got" = "$wanted" ]'
done <<ROWS
the assembly's namespace|namespace-uri(/$asm)|urn:schemas-microsoft-com:asm.v1
the manifest's version|/$asm/@manifestVersion|1.0
the identity's type|/$asm/*[local-name()='assemblyIdentity']/@type|win32
the identity's name|/$asm/*[local-name()='assemblyIdentity']/@name|brasken
the identity's version|/$asm/*[local-name()='assemblyIdentity']/@version|$numeric.0
the identity's machine|/$asm/*[local-name()='assemblyIdentity']/@processorArchitecture|amd64
run as the user who starts it|//*[local-name()='requestedExecutionLevel']/@level|asInvoker
no access to others' windows|//*[local-name()='requestedExecutionLevel']/@uiAccess|false
the rights' namespace|namespace-uri(//*[local-name()='trustInfo'])|urn:schemas-microsoft-com:asm.v3
UTF-8 as the code page|//*[local-name()='activeCodePage']|UTF-8
the code page's namespace|namespace-uri(//*[local-name()='activeCodePage'])|http://schemas.microsoft.com/SMI/2019/WindowsSettings
the code page under the settings of the application|local-name(//*[local-name()='activeCodePage']/../..)|application
the compatibility's namespace|namespace-uri(//*[local-name()='compatibility'])|urn:schemas-microsoft-com:compatibility.v1
Windows 10 and 11 supported|count(//*[local-name()='supportedOS'][@Id='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'])|1
ROWS
expect "the version is four numbers" '[[ "$(value "/$asm/*[local-name()='"'assemblyIdentity'"']/@version")" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.0$ ]]'

tally manifest
