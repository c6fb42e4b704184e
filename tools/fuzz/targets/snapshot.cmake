vesk_fuzzer(snapshot LINKS vesk_browser)
