vesk_fuzzer(textref_dat LINKS vesk_viewers)
