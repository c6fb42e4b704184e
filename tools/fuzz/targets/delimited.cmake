vesk_fuzzer(delimited LINKS vesk_app)
