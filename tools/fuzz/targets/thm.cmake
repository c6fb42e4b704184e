vesk_fuzzer(thm LINKS vesk_assets)
