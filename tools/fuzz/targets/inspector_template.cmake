vesk_fuzzer(inspector_template LINKS vesk_app)
