vesk_fuzzer(richtextsubset LINKS vesk_core)
