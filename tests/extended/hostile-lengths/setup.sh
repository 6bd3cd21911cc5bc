rep() { yes "$2" | head -n "$1" | tr -d '\n'; }
block() { { printf '@c !BEGIN P\n'; cat; printf '\n@c !END\n'; } > "$1.texi"; }
printf '.SH P\n@P@\n' > t.man
yes 'words of prose and more words' | head -n 400000 | block prose-no-stop
{ printf x; rep 250000 'a('; } | block open-parens
rep 110000 '@code{a}b' | block glued-code
rep 110000 '@url{a}b' | block glued-url
rep 250000 'ls(1) ' | block man-references
{ printf '@macro mm{'; seq -s, -f 'a%g' 150000 | tr -d '\n'; printf '}\n'
  awk 'BEGIN { for (i = 1; i <= 150000; i++) printf "\\a%d\\ ", i }'; printf '\n@end macro\n'
  printf '@c !BEGIN P\n@mm{'; rep 150000 'b,' | sed 's/,$//'; printf '}\n@c !END\n'; } > macro-params.texi
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "@c man begin S%d\nab\n@c man end\n", i }' > pod-sections.texi
# A chain of 12 000 files, each setting a value and including the next.
mkdir chain
awk 'BEGIN { for (i = 1; i <= 12000; i++) {
    f = "chain/i" i ".texi"; printf "@set v%d x\n@include chain/i%d.texi\n", i, i + 1 > f; close(f) }
    print "@set end x" > "chain/i12001.texi" }'
printf '@include chain/i1.texi\n@c !BEGIN P\n@value{v1} @value{v12000} @value{end}\n@c !END\n' > include-chain.texi
# Chains of includes inside the block: file i is LINE (each %d standing
# for i), then an @include of file i + 1.  The block reaches the first
# through a value, which the document's reader does not follow: the run's
# bound on included files (100 000) is the block's alone.
deep_chain() { # deep_chain NAME FILES LINE
    mkdir "$1"
    awk -v d="$1" -v n="$2" -v line="$3" 'BEGIN { for (i = 1; i <= n; i++) {
        f = d "/i" i ".texi"; l = sprintf(line, i, i)
        printf "%s\n@include %s/i%d.texi\n", l, d, i + 1 > f; close(f) }
        print "end" > (d "/i" n + 1 ".texi") }'
    printf '@set top @include %s/i1.texi\n@c !BEGIN P\n@value{top}\n@c !END\n' "$1" > "$1.texi"
}
deep_chain include-depth 99990 'w%d'
deep_chain include-notes 50000 'w%d@footnote{n%d}'
