# Empty dependencies file for hello_video.
# This may be replaced when dependencies are built.
