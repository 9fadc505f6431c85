#!/usr/bin/env bash
# Installs what is missing, builds, and seals a sample document it makes:
# a two-page PDF gets a text file attached, then the result is shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCSEAL_TESTS=OFF
echo "built: $(ls "$root/build/bin" "$root/build/lib" 2>/dev/null | tr '\n' ' ')"

if [ ! -x "$root/build/bin/docseal" ]; then
  echo "demo: build/bin/docseal is not built yet; nothing to seal"
  exit 0
fi

sample="$root/build/demo"
mkdir -p "$sample"
python3 "$root/bench/make_pdf.py" "$sample/sample.pdf" 2 32
printf 'Approved by the review board.\n' > "$sample/approval.txt"
echo "demo: made $sample/sample.pdf (2 pages) and $sample/approval.txt"

echo "demo: docseal --title '보안 문서 Confidential' --row1 '홍길동 2024-01-01' --row2 'Reviewed copy' sample.pdf sealed.pdf approval.txt order-4711"
(cd "$sample" && "$root/build/bin/docseal" --annot-x 450 --annot-y 700 \
  --title '보안 문서 Confidential' --row1 '홍길동 2024-01-01' --row2 'Reviewed copy' \
  sample.pdf sealed.pdf approval.txt order-4711)

echo "demo: the sealed document $sample/sealed.pdf"
qpdf --show-encryption --password= "$sample/sealed.pdf" | sed 's/^/  /'
pdfdetach -list "$sample/sealed.pdf" | sed 's/^/  /'
pdffonts "$sample/sealed.pdf" | sed 's/^/  /'
pdftotext -l 1 "$sample/sealed.pdf" - | head -n 4 | sed 's/^/  /'
