// Placeholder so the model library has a source until its first class lands.
