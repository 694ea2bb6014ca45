# Empty compiler generated dependencies file for tormel.
# This may be replaced when dependencies are built.
