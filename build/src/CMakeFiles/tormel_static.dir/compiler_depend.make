# Empty compiler generated dependencies file for tormel_static.
# This may be replaced when dependencies are built.
