vesk_fuzzer(leftoverrecord LINKS vesk_core)
