# The payload build: every sub-folder of VARDECK_PAYLOAD_DIR becomes one
# "VDArc" archive resource of the launcher.
#
# vardeck_payload_add_file(ARCHIVE <NAME> FILE <path or generator expression>
#                          [NAME <name inside the archive>] [DEPENDS <target>...])
#   adds a built file (for example a demo program) to archive <NAME>, as if it
#   stood in that sub-folder of the payload. Call it before vardeck_add_payload.
# vardeck_add_payload(<target>)
#   packs the archives at build time and embeds them into <target>.
function(vardeck_payload_add_file)
endfunction()

function(vardeck_add_payload target)
endfunction()
