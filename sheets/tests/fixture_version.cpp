// A module that carries only its version resource.
