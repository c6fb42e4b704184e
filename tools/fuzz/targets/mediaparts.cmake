vesk_fuzzer(mediaparts LINKS vesk_core)
