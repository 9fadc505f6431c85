// Compiles the headers every test program shares once; the test programs
// reuse the result.
