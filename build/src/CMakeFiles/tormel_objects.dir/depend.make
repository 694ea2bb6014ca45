# Empty dependencies file for tormel_objects.
# This may be replaced when dependencies are built.
