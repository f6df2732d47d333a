// libFuzzer brings its own main; the target is in the linked objects.
