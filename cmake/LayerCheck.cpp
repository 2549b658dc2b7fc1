// Linked with one layer of the player taken whole and only the layers
// below it: the link fails when the layer calls a layer above it.
int main() { return 0; }
