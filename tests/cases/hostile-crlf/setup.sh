# CR LF line ends: only the LF ends a line, the CR is an ordinary byte that
# stays in names, values and text.  Block C is thus named "C" and a CR.
printf '@set VERSION 1.0\r\n@c !BEGIN B extra\r\nline one @code{x}\r\n.dot\r\nv@value{VERSION}\r\n@c !END\r\n@c !BEGIN C\r\nc\r\n@c !END\r\n' > doc.texi
printf '@B@\r\n@C@\r\n@C\r@\r\n' > t.man
