# vardeck_add_payload(<target>): embeds the archives of VARDECK_PAYLOAD_DIR
# into <target> as "VDArc" resources.
function(vardeck_add_payload target)
endfunction()
