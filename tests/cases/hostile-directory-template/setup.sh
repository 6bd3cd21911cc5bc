mkdir dir.man
