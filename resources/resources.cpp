// The artwork is a resource of this library; nothing else lives here.
