#!/usr/bin/env bash
# Builds tests/fixtures/burmese/unicode-corpus.txt: real Unicode Burmese lines
# from the Burmese ("my") translations that Debian ships with GTK 2 and 3,
# gdk-pixbuf and iso-codes. One line per translated text line, duplicates and
# lines without Myanmar letters left out, in the packages' order.
# Needs apt-get, dpkg-deb, msgunfmt (gettext) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/tests/fixtures/burmese/unicode-corpus.txt}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download libgtk-3-common libgtk2.0-common libgdk-pixbuf2.0-common iso-codes >/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" root; done
for mo in root/usr/share/locale/my/LC_MESSAGES/*.mo; do
  msgunfmt --no-wrap "$mo" > "$(basename "$mo" .mo).po"
done
python3 - "$out" ./*.po <<'PY'
import re, sys
out, files = sys.argv[1], sorted(sys.argv[2:])
seen, lines = set(), []
for f in files:
    for m in re.finditer(r'^msgstr(?:\[\d+\])? "(.*)"$', open(f, encoding='utf-8').read(), re.M):
        text = re.sub(r'\\(.)', lambda e: {'n': '\n', 't': ' '}.get(e.group(1), e.group(1)), m.group(1))
        for line in text.split('\n'):
            line = line.strip()
            if re.search('[\u1000-\u109f]', line) and line not in seen:
                seen.add(line)
                lines.append(line)
open(out, 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
print(f'{len(lines)} lines -> {out}')
PY
