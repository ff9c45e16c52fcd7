// one of thirteen files: a folder over the size
