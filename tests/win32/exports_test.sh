#!/bin/sh
# quivex.dll exports exactly the module's entry points, under their plain names, and
# loads no DLL beyond the system's own.
# usage: exports_test.sh OBJDUMP quivex.dll
set -eu
OBJDUMP=$1 DLL=$2
exports=$("$OBJDUMP" -p "$DLL" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
wanted="DecodeFormFieldData EncodeFormFieldData GetExtensionVersion GetFilterVersion HttpExtensionProc HttpFilterProc Quivexpand SetDebugMode SetMessageListener "
[ "$exports" = "$wanted" ] || { echo "FAIL: exports are: $exports" >&2; exit 1; }
imports=$("$OBJDUMP" -p "$DLL" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in
    ADVAPI32.dll|KERNEL32.dll|msvcrt.dll|USER32.dll|WS2_32.dll) ;;
    *) echo "FAIL: quivex.dll needs $dll" >&2; exit 1 ;;
  esac
done
echo "exports: $exports; imports: $imports"
echo "1 passed, 0 failed"
