# Writes a tar image with no members: two 512-byte zero blocks.
execute_process(COMMAND head -c 1024 /dev/zero OUTPUT_FILE ${OUT})
