vesk_fuzzer(xmp LINKS vesk_core)
