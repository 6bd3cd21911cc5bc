# A source name longer than 256 bytes: warnings print it whole.
p=a-folder-name-long-enough-to-make-the-whole-path-of-the-source-run-past-two-hundred-and-fifty-six-bytes-1/a-folder-name-long-enough-to-make-the-whole-path-of-the-source-run-past-two-hundred-and-fifty-six-bytes-2/a-folder-name-long-enough-to-make-the-whole-path-of-the-source-run-past-two-hundred-and-fifty-six-bytes-3/doc.texi
mkdir -p "$(dirname "$p")"
mv doc.texi "$p"
