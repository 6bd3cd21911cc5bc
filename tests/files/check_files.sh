#!/usr/bin/env bash
# A run never harms a file:
#
#   check_files.sh MANFILL
#
# -o and --depfile write through symbolic links, into FIFOs and devices,
# keep a replaced page's mode and refuse a folder; they never replace an
# input, nor name one file twice; no temporary file is left behind by any
# signal or by a file-size limit; a source truncated while it is read, and
# /dev/zero or /dev/urandom as an input, end the run with a message.  Each
# check prints "ok" or "FAIL" and a line; the script fails if any failed.
# Needs coreutils' env --default-signal (a background job of a script
# ignores SIGINT and SIGQUIT) and timeout.
set -u
MANFILL=$(realpath "$1")
if ! env --default-signal=INT true 2>/dev/null; then
    echo "check_files.sh: needs env --default-signal (Debian package coreutils, 8.31 or later)" >&2
    exit 1
fi

work=$(mktemp -d)
cleanup() {
    # Whatever a failed check left running: this shell's own jobs.
    for p in $(jobs -p); do kill -KILL "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failures=0

# check WHAT WANT GOT
check() {
    if [ "$2" = "$3" ]; then
        printf 'ok    %s\n' "$1"
    else
        printf 'FAIL  %s\n      want: %s\n      got:  %s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# The files of the working folder, hidden ones too, on one line.
files() { ls -A | tr '\n' ' '; }

printf '.TH X 1\n.SH X\n@B@\n' > t.man
printf '@c !BEGIN B\nhello\n@c !END\n' > doc.texi
"$MANFILL" t.man doc.texi > page.want
page() { cmp -s page.want "$1" && echo page || { echo "not the page:"; head -c 60 "$1"; }; }

echo "== -o writes through links, FIFOs and devices"
mkdir -p sub
echo OLD > sub/real.1
ln -s sub/real.1 link.1
"$MANFILL" -o link.1 t.man doc.texi
check "a link: status, still a link, its file has the page" \
    "0 symbolic link page" "$? $(stat -c %F link.1) $(page sub/real.1)"
ln -s sub/made.1 dangling.1
"$MANFILL" -o dangling.1 t.man doc.texi
check "a link to no file: the file is made" \
    "0 symbolic link page" "$? $(stat -c %F dangling.1) $(page sub/made.1)"
ln -s link.1 second.1
"$MANFILL" -o second.1 t.man doc.texi
check "a link to a link" "0 symbolic link symbolic link page" \
    "$? $(stat -c %F second.1) $(stat -c %F link.1) $(page sub/real.1)"
ln -s loop.1 loop.1
"$MANFILL" -o loop.1 t.man doc.texi 2> err
check "a link to itself" "1 manfill: loop.1: Too many levels of symbolic links" "$? $(cat err)"

mkfifo fifo.1
cat fifo.1 > from-fifo &
reader=$!
"$MANFILL" -o fifo.1 t.man doc.texi
status=$?
wait "$reader"
check "a FIFO: written to, still a FIFO" "0 fifo page" "$status $(stat -c %F fifo.1) $(page from-fifo)"

# Devices of our own where we may make them (root), so that a wrong
# binary cannot replace the system's; /dev/stdout is a link to this.
null=/dev/null full=/dev/full stdout=/dev/stdout
mknod null c 1 3 2>/dev/null && null=$PWD/null
mknod full c 1 7 2>/dev/null && full=$PWD/full
ln -s /proc/self/fd/1 stdout && stdout=$PWD/stdout
"$MANFILL" -o "$null" t.man doc.texi
check "a device: written to, still a device" "0 character special file" "$? $(stat -c %F "$null")"
"$MANFILL" -o "$null" --depfile="$null" t.man doc.texi
check "-o and --depfile both a device" "0 character special file" "$? $(stat -c %F "$null")"
"$MANFILL" -o "$stdout" t.man doc.texi | cat > from-pipe
check "/dev/stdout, a pipe" "0 page" "${PIPESTATUS[0]} $(page from-pipe)"
"$MANFILL" -o "$stdout" t.man doc.texi > from-stdout
check "/dev/stdout, a file" "0 page" "$? $(page from-stdout)"
echo OLD > appended
{ "$MANFILL" -o "$stdout" t.man doc.texi; echo "status $?"; } >> appended
check "/dev/stdout, a file appended to" "$(echo OLD; cat page.want; echo 'status 0')" "$(cat appended)"
"$MANFILL" -o "$full" t.man doc.texi 2> err
check "/dev/full" "1 manfill: $full: write error: No space left on device" "$? $(cat err)"

echo "== -o keeps a page's mode, refuses a folder"
for mode in 600 640 755 444; do
    echo OLD > moded.1
    chmod "$mode" moded.1
    "$MANFILL" -o moded.1 t.man doc.texi
    check "mode $mode kept" "0 $mode page" "$? $(stat -c %a moded.1) $(page moded.1)"
done
echo OLD > sub/moded.1
chmod 751 sub/moded.1
ln -s sub/moded.1 moded-link.1
"$MANFILL" -o moded-link.1 t.man doc.texi
check "the mode of a link's file" "0 751 page" "$? $(stat -c %a sub/moded.1) $(page sub/moded.1)"
if [ "$(id -u)" = 0 ]; then
    echo OLD > owned.1
    chown 12345:23456 owned.1
    "$MANFILL" -o owned.1 t.man doc.texi
    check "owner and group kept (root)" "0 12345:23456" "$? $(stat -c %u:%g owned.1)"
fi
mkdir folder folder/in
before=$(ls -A folder)
for name in folder folder/ folder/in/ folder/new/; do
    "$MANFILL" -o "$name" t.man doc.texi 2> err
    check "a folder: -o $name" "1 manfill: $name: Is a directory|in" "$? $(cat err)|$(ls -A folder)"
done
ln -s folder folder-link
"$MANFILL" -o folder-link t.man doc.texi 2> err
check "a link to a folder" "1 manfill: folder-link: Is a directory" "$? $(cat err)"
"$MANFILL" -o out.1 --depfile=folder t.man doc.texi 2> err
check "a folder as --depfile: the page is not made either" \
    "1 manfill: folder: Is a directory|no page" "$? $(cat err)|$([ -e out.1 ] && echo page || echo no page)"

echo "== -o and --depfile never replace an input, nor name one file twice"
cp doc.texi s.texi
cp t.man s.man
ln -s s.texi s-link
ls -A > before
# Each: the arguments, then the message (the file it names: its first word).
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    eval "\"\$MANFILL\" $args" 2> err
    status=$?
    # The extended mode ends a usage error with where to read more.
    last="usage: manfill [OPTION]... TEMPLATE SOURCE"
    [[ $args == -x* ]] && last="Try 'manfill --help' for more information."
    check "refused: $args" "2 manfill: $message|$last" "$status $(head -n 1 err)|$(tail -n 1 err)"
    cmp -s s.texi doc.texi && cmp -s s.man t.man && [ "$(ls -A)" = "$(cat before)" ] ||
        check "nothing written: $args" "inputs and folder as they were" "changed: $(files)"
done <<'TABLE'
-o s.texi s.man s.texi|s.texi: the page would replace the source
-o s-link s.man s.texi|s-link: the page would replace the source
-o ./sub/../s.texi s.man s.texi|./sub/../s.texi: the page would replace the source
-o s.texi s.man - < s.texi|s.texi: the page would replace the source
-x -o s.texi s.man s.texi|s.texi: the page would replace the source
-o new.1 --depfile=s.texi s.man s.texi|s.texi: the make rule would replace the source
-o new.1 --depfile=s-link s.man s.texi|s-link: the make rule would replace the source
-o new.1 --depfile=s.man s.man s.texi|s.man: the make rule would replace the template
-o new.1 --depfile=s.man - s.texi < s.man|s.man: the make rule would replace the template
-o new.1 --depfile=new.1 s.man s.texi|new.1: -o and --depfile name the same file
-o new.1 --depfile=./new.1 s.man s.texi|./new.1: -o and --depfile name the same file
-o new.1 --depfile=sub/../new.1 s.man s.texi|sub/../new.1: -o and --depfile name the same file
-o before --depfile=./before s.man s.texi|./before: -o and --depfile name the same file
TABLE
rm before s-link
# The page may still replace its own template, as before.
"$MANFILL" -o s.man s.man s.texi
check "-o the template: allowed" "0 page" "$? $(page s.man)"

echo "== a file-size limit: a message and status 1, no temporary file"
yes 'a line of the template, copied as it is, then @B@' | head -n 5000 > big.man
mkdir limited
echo OLD > limited/page.1
(ulimit -f 1; exec "$MANFILL" -o limited/page.1 big.man doc.texi) 2> err
check "-o under ulimit -f" "1 manfill: limited/page.1: write error: File too large|OLD|page.1 " \
    "$? $(cat err)|$(cat limited/page.1)|$(cd limited && files)"
(ulimit -f 1; exec "$MANFILL" -o limited/page.1 --depfile=limited/page.1.d big.man doc.texi) 2> err
check "-o and --depfile under ulimit -f" "1|OLD|page.1 " \
    "$?|$(cat limited/page.1)|$(cd limited && files)"
(ulimit -f 1; exec "$MANFILL" big.man doc.texi > limited/stdout) 2> err
check "standard output under ulimit -f" "1 manfill: write error: File too large" "$? $(cat err)"
rm -r limited

echo "== a signal never leaves a temporary file"
# manfill waits to open a template that is a FIFO nobody writes, with the
# temporary file open.  In the extended mode no name of it is in the
# folder, and it is gone with the process whatever ends it.
mkdir sig
mkfifo sig/t.man
# The temporary files of a run while it waits: the unnamed one shows in
# /proc as "FOLDER/#INODE (deleted)"; the named one beside the page.
unnamed_temporary() { find /proc/$pid/fd -lname "$PWD/sig/#* (deleted)" 2>/dev/null | wc -l; }
named_temporary() { (cd sig && ls -A | grep -c '^\.page\.1\.'); }
# kill_while_writing WHAT FINDER SIGNAL [OPTION]: runs manfill -o, waits
# until FINDER sees its temporary file, sends SIGNAL, and checks what is left.
kill_while_writing() {
    local what=$1 finder=$2 sig=$3 seen=0 status want
    shift 3
    echo OLD > sig/page.1
    env --default-signal=INT,QUIT "$MANFILL" "$@" -o sig/page.1 sig/t.man doc.texi 2> /dev/null &
    pid=$!
    for _ in $(seq 200); do
        seen=$($finder)
        [ "$seen" -gt 0 ] && break
        sleep 0.05
    done
    kill -"$sig" $pid
    wait $pid 2>/dev/null
    status=$?
    want=$((128 + $(kill -l "$sig")))
    # A sanitizer build takes SIGSEGV for a crash of its own: it reports
    # it and exits with status 1, or aborts (abort_on_error).
    [ "$sig" = SEGV ] && { [ "$status" = 1 ] || [ "$status" = 134 ]; } && status=$want
    check "SIG$sig$what: status, ${finder%_temporary} file while running, page, folder" \
        "$want 1 OLD page.1 t.man " "$status $seen $(cat sig/page.1) $(cd sig && files)"
}
for sig in KILL QUIT TERM INT HUP SEGV ABRT USR1 ALRM XCPU; do
    kill_while_writing "" unnamed_temporary "$sig" -x
done
# The default mode's temporary file has a name beside the page, as it
# always had; every signal that can be caught removes it.
for sig in QUIT TERM INT HUP SEGV ABRT USR1 ALRM XCPU; do
    kill_while_writing " (default mode)" named_temporary "$sig"
done
rm -r sig

echo "== a source truncated while it is read"
# A block of 40 MB: reading and converting it takes long enough for the
# truncation to come in the middle, at one time or another.
{ echo '@c !BEGIN B'; yes 'a line of the block with @code{code} and @var{var} in it' | head -n 700000
  echo '@c !END'; } > big.texi
# What a run makes of the whole source, and of what is left after the
# truncation (when the run opens the file after it).
head -c 100 big.texi > short.texi
for mode in default extended; do
    args=()
    [ $mode = extended ] && args=(--extended)
    # Under the name the runs below read, which the page's first line names.
    cp big.texi trunc.texi
    "$MANFILL" "${args[@]}" t.man trunc.texi > whole.$mode 2>&1
    "$MANFILL" "${args[@]}" t.man short.texi 2>&1 | sed 's/short\.texi/trunc.texi/g' > short.$mode
done
for delay in 0.02 0.1 0.3; do
    for mode in default extended; do
        args=()
        [ $mode = extended ] && args=(--extended)
        cp big.texi trunc.texi
        "$MANFILL" "${args[@]}" t.man trunc.texi > out 2>&1 &
        pid=$!
        sleep $delay
        truncate -s 100 trunc.texi
        wait $pid
        status=$?
        # Read before the truncation: the whole page; after it: the page of
        # what is left; in the middle of it: a message.  Never a bus error.
        case "$status $(tail -n 1 out)" in
        "1 manfill: trunc.texi: Input/output error") got=fine ;;
        0*) { cmp -s out whole.$mode || cmp -s out short.$mode; } && got=fine || got="another page" ;;
        *) got="status $status: $(tail -n 1 out)" ;;
        esac
        check "truncated after ${delay}s ($mode)" fine "$got"
    done
done
rm -f big.texi trunc.texi out whole.* short.*

echo "== inputs that never end, and inputs too large"
# At most 256 MiB of an input is read: then a message and status 1.
for input in "t.man /dev/zero" "t.man /dev/urandom" "/dev/zero doc.texi" "/dev/urandom doc.texi" \
    "--extended t.man /dev/urandom"; do
    file=/dev/zero
    case $input in *urandom*) file=/dev/urandom ;; esac
    # shellcheck disable=SC2086
    timeout 120 "$MANFILL" $input > /dev/null 2> err
    check "$input" "1 manfill: $file: File too large" "$? $(cat err)"
done
truncate -s 257M huge.texi
"$MANFILL" t.man huge.texi > /dev/null 2> err
check "a source of 257 MiB" "1 manfill: huge.texi: File too large" "$? $(cat err)"
printf '@c !BEGIN B\n@include huge.texi\n@c !END\n' > inc.texi
"$MANFILL" --extended t.man inc.texi > /dev/null 2> err
check "an included file of 257 MiB: not read, one warning (extended)" \
    "1 inc.texi:2: warning: @include huge.texi: File too large" "$(grep -c 'huge\.texi' err) $(cat err)"
rm huge.texi

echo "== $failures failed"
[ $failures -eq 0 ]
