# Files whose last line has no line end: the source (an include line), an
# included file (a value), another (a closing marker), and the template.
printf '@include mid.texi\n@c !BEGIN B\nv@value{VERSION} e@value{EDITION}\n@c !END\n@include inc.texi' > doc.texi
printf '@c !BEGIN C\nc\n@c !END' > mid.texi
printf '@c !BEGIN D\n@set VERSION 3\n@set EDITION 4' > inc.texi
printf '@B@ @C@ @D@' > t.man
