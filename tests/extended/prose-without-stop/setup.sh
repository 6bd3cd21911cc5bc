{ printf '@c !BEGIN P\n'; yes 'words of prose and more words' | head -n 400000; printf '@c !END\n'; } > doc.texi
printf '.SH P\n@P@\n' > t.man
