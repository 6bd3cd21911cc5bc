# Writes a deterministic Texinfo manual for the differential test:
#
#   awk -v seed=N -v count=PARTS -f gen_doc.awk >doc.texi
#
# One block B of PARTS top-level parts (about 5 kB each on average): paragraphs rich in what the extended
# mode's writer decides on (sentence ends, abbreviations, hyphens, quotes,
# backslashes, periods and apostrophes at the start of lines, long words,
# URLs, man page references, non-ASCII letters), font and code commands
# nested in each other, references, footnotes, glyphs, and environments
# nested at random inside each other, with headings at the top level.
# The random numbers are computed here (Park-Miller, exact in the doubles
# of every awk), not taken from rand(), whose sequence differs between
# awk implementations.

function rnd(n) {
    state = (state * 16807) % 2147483647
    return int(state / 2147483647 * n)
}
function pick(list,    a, k) {
    k = split(list, a, "|")
    return a[rnd(k) + 1]
}

function word(    r) {
    r = rnd(100)
    if (r < 45) return pick(plain)
    if (r < 60) return pick(odd)
    if (r < 88) return inline(0)
    return pick(glyphs)
}

# An inline command; depth bounds the nesting.
function inline(depth,    r, cmd, inner) {
    r = rnd(100)
    if (depth < 3 && r < 25) {
        cmd = pick("code|var|samp|emph|strong|option|file|env|command|kbd|dfn|cite|t|r|i|b|sc|w|acronym|asis|key|url")
        inner = pick(plain)
        if (rnd(3) == 0) inner = inner " " inline(depth + 1)
        else if (rnd(3) == 0) inner = inner pick("-x|--long-opt|.conf|'s|\\n|[=ARG]|...|-")
        return "@" cmd "{" inner "}"
    }
    if (r < 35) return "@code{" pick(codes) "}"
    if (r < 42) return "@var{" pick(plain) "}"
    if (r < 52) return pick("@xref{Invoking}.|@ref{Options, the options}|(@pxref{Top})|@xref{Node Name,,Title,other,Other Manual}.")
    if (r < 60) return pick("@uref{https://www.gnu.org/software/x/}|@uref{https://example.org/a-b/c?d=e,the site}|@url{http://a.example/x_y}|@email{bug-x@@gnu.org}|@email{a@@b.c,Someone}")
    if (r < 66) return "@footnote{A note. With @code{code} and a sentence.}"
    if (r < 74) return pick("@abbr{UTC}.|@acronym{GNU}.|@abbr{e.g.}|@sc{posix} text")
    if (r < 84) return pick("@dots{}|@enddots{}|@minus{}|@copyright{}|@result{}|@expansion{}|@print{}|@error{}|@equiv{}|@point{}|@bullet{}|@TeX{}|@LaTeX{}|@registeredsymbol{}|@tie{}|@@|@{|@}|@:|@.|@?|@!|@comma{}|@quotedblleft{}|@leq{}|@geq{}|@pounds{}|@euro{}|@exclamdown{}|@aa{}|@ss{}|@'e|@\"o|@~n|@^a|@`a|@,{c}|@dotless{i}|@H{o}|@v{s}")
    if (r < 92) return "@var{" pick(plain) "}" pick("-@var{n}|@dots{}|s|")
    return pick(odd)
}

# A sentence: words with its own punctuation.
function sentence(    n, i, s, w) {
    n = 3 + rnd(14)
    s = ""
    for (i = 0; i < n; i++) {
        w = word()
        if (i == 0 && rnd(4) == 0) w = toupper(substr(w, 1, 1)) substr(w, 2)
        s = (s == "" ? w : s pick(" | | | |  ") w)
    }
    return s pick(".|.|.|?|!|.)|.''|.\"|:|;|,| e.g.|.  |...|")
}

# A paragraph: sentences on source lines of random lengths.
function paragraph(    n, i, line, s) {
    n = 1 + rnd(6)
    line = ""
    for (i = 0; i < n; i++) {
        s = sentence()
        if (line != "" && (length(line) + length(s) > 60 || rnd(3) == 0)) {
            print line
            line = s
            if (rnd(6) == 0) line = pick(".|'|\\|.br|'s") line
        } else {
            line = (line == "" ? s : line " " s)
        }
    }
    if (line != "") print line
}

function blanks() {
    print ""
    if (rnd(5) == 0) print ""
}

# Bodies of environments; depth bounds the nesting.
function body(depth,    n, i, r) {
    n = 1 + rnd(4)
    for (i = 0; i < n; i++) {
        r = rnd(100)
        if (depth < 4 && r < 40) environment(depth + 1)
        else paragraph()
        if (rnd(3) != 0) blanks()
    }
}

function display_lines(    n, i) {
    n = 1 + rnd(6)
    for (i = 0; i < n; i++) {
        print pick("$ prog --flag=value file|  indented	with a tab|.starts with a period|'starts with a quote|back\\slash and \"quotes\"|@var{var} and @code{code} -- ``x'' `y'|||a line that is long enough to pass the width of a page in a display, without any break in it at all")
    }
}

function environment(depth,    r, k, i, n, env) {
    r = rnd(100)
    if (r < 18) {
        env = pick("table|table|ftable|vtable")
        print "@" env " " pick("@code|@asis|@var|@samp|@option|@emph|@strong|@kbd|@file")
        n = 1 + rnd(4)
        for (i = 0; i < n; i++) {
            print "@item " pick(codes) (rnd(3) == 0 ? " @var{" pick(plain) "}" : "")
            if (rnd(3) == 0) print "@itemx " pick(codes)
            if (rnd(4) == 0) print "@xitem " pick(codes)
            if (rnd(5) == 0) print "@cindex " pick(plain)
            body(depth)
        }
        print "@end " env
    } else if (r < 32) {
        env = pick("itemize|itemize|enumerate")
        if (env == "itemize") print "@itemize " pick("@bullet|@minus|@w{}|*|@asis")
        else print "@enumerate" pick("| a| A| 3")
        n = 1 + rnd(4)
        for (i = 0; i < n; i++) {
            print "@item" (rnd(4) == 0 ? " " sentence() : "")
            body(depth)
        }
        print "@end " env
    } else if (r < 42) {
        k = 2 + rnd(3)
        if (rnd(2) == 0) {
            printf "@multitable @columnfractions"
            for (i = 0; i < k; i++) printf " .%d", 1 + rnd(4)
            print ""
        } else {
            printf "@multitable"
            for (i = 0; i < k; i++) printf " {%s}", pick(plain " " plain)
            print ""
        }
        if (rnd(2) == 0) {
            printf "@headitem %s", pick(plain)
            for (i = 1; i < k; i++) printf " @tab %s", pick(plain)
            print ""
        }
        n = 1 + rnd(5)
        for (i = 0; i < n; i++) {
            printf "@item %s", word()
            for (r = 1; r < k; r++) printf " @tab %s", (rnd(3) == 0 ? sentence() : word())
            print ""
        }
        print "@end multitable"
    } else if (r < 58) {
        env = pick("example|smallexample|display|format|lisp|verbatim|smallformat|smalldisplay")
        print "@" env
        display_lines()
        print "@end " env
    } else if (r < 70) {
        env = pick("quotation|quotation|indentedblock|cartouche|smallquotation|group")
        print "@" env (env == "quotation" && rnd(3) == 0 ? " Note" : "")
        body(depth)
        print "@end " env
    } else if (r < 80) {
        env = pick("deffn Command|defun|deftypefn {Library Function} int|defvr Variable|defopt|deftypevar int")
        print "@" env " " pick(plain) " " pick("@var{arg}|[@var{x}@dots{}]|(@var{a}, @var{b})|")
        if (rnd(3) == 0) print "@" (substr(env, 1, 5) == "deffn" ? "deffnx Command" : "defunx") " " pick(plain) "-x"
        body(depth)
        n = index(env, " ")
        print "@end " (n ? substr(env, 1, n - 1) : env)
    } else if (r < 86) {
        print pick("@noindent|@sp 1|@page|@need 100|@exdent An exdented line.|@center A centered line|@cindex index entry|@findex prog_func|@*")
        paragraph()
    } else {
        paragraph()
    }
}

BEGIN {
    state = seed + 1
    plain = "the|file|input|output|line|pattern|option|command|is|a|of|to|and|when|with|program|prints|matches|reads|writes|default|value|each|text|buffer|string|number|error|status|exit|name|directory|every|only|may|not|if|this|that|are"
    odd = "e.g.|i.e.|etc.|Mr.|vs.|UTC.|3.14|well-known|non-zero|a--b|a---b|--verbose|-v|-|--|`quoted'|``double''|\"plain\"|it's|\\n|back\\slash|.dotfile|'tick|caf\303\251|na\303\257ve|\342\200\224|\302\253x\302\273|ls(1)|gcc-ar(1)|printf(3)|https://example.org/a/b/c|x^2|~user|a_b|$HOME|1,000|100%|A.B.C.|(paren)|[bracket]|word.|end!|why?|sentences.)|<tag>|a&b|#hash|*star*|xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|--dwarf=rawline,=decodedline,=info,=abbrev,=pubnames,=aranges,=macro,=frames,=str,=loc"
    codes = "-v|--verbose|--file=@var{name}|-o @var{file}|ls -l|a.out|.profile|'quoted'|x ^ y|~/.config|\\d+|\"str\"|`cmd`|--[no-]color|-|--|a-b-c|%s|@{x@}|foo@@bar|VERY_LONG_NAME_WITH_UNDERSCORES_AND_MORE_OF_THEM_TO_FILL_THE_LINE_UP"
    glyphs = "@dots{}|@minus{}|@result{}|@bullet{}|@tie{}|@@|@{|@}|@*|@.|@:|@comma{}"

    print "\\input texinfo"
    print "@setfilename doc.info"
    print "@settitle Generated"
    print "@set VERSION 1.2.3"
    print ""
    print "@node Top"
    print "@top Generated"
    print ""
    print "@c !BEGIN B"
    for (part = 0; part < count; part++) {
        if (rnd(8) == 0) {
            print pick("@subheading|@heading|@section|@subsection|@unnumberedsubsec") " " sentence()
            blanks()
        }
        environment(0)
        if (rnd(2) == 0) blanks()
        if (rnd(10) == 0) print "Version @value{VERSION}."
    }
    print "@c !END"
    print ""
    print "@node Invoking"
    print "@chapter Invoking"
    print ""
    print "@node Options"
    print "@chapter Options"
    print ""
    print "@bye"
}
